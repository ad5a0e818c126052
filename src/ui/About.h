// The About window: product lines, the donation appeal, the e-mail link and the pictures that
// open the maker's payment pages or copy a coin address. It is created once, hidden, and each
// close only hides it, so every showing is the same window where the user last left it.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace Ui {
class TForm2;
}

namespace ui {

// The e-mail link's URL in its written form: "mailto: <address>?subject=<subject>", blank
// included.
QString MailUrlText(const QString& address, const QString& subject);

// The written form as a URL a mail program reads: blanks around the address are no part of it
// (RFC 6068) and would reach the mail program as "%20" in front of the address, so they are
// dropped; blanks in the subject are percent-encoded.
QUrl MailUrl(const QString& written);

} // namespace ui

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // Seams for tests. The confirmation defaults to a modal message box; the hook runs
    // between putting an address on the clipboard and reading it back, where another
    // program may change it.
    using Confirmation = std::function<void(QWidget* owner, const QString& text)>;
    void SetConfirmation(Confirmation confirmation);
    void SetAfterClipboardWrite(std::function<void()> hook);

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sImage1Click();
    void sImage3Click();
    void sImage4Click();
    void sImage5Click();
    void sImage6Click();
    void sImage7Click();
    void sImage8Click();

    void CopyAddress(const QString& address, const QString& confirmation);
    QPoint FirstPosition() const;

    std::unique_ptr<Ui::TForm2> m_ui;
    Confirmation m_confirmation;
    std::function<void()> m_afterClipboardWrite;
    bool m_placed = false;
};
