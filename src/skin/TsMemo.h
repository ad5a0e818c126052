// A skinned multi-line memo with the behaviour of the system's memo: word wrap at the memo's
// width (a word longer than a line breaks anywhere), a vertical scroll bar always shown and
// none horizontal, Tab moving the focus, Ctrl+A and the standard context menu. Its text uses
// CR LF between lines. Throws nothing.
//
// displayedLineCount() counts lines as displayed: a wrapped line once per displayed line, an
// empty last line not at all. It is kept up to date per change, and only lines that can be
// wider than the memo are laid out (by the memo's own layout, when asked), so a list of a
// million addresses stays cheap.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

#include <vector>

class QTextBlock;

namespace skin {

class TsMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TsMemo(QWidget* parent = nullptr);

    // Lines separated by CR LF; a final CR LF only where the last line is followed by one.
    QString text() const;
    // Replaces the whole text as one change (CR LF, lone CR and lone LF all break lines).
    // Setting the text the memo already holds is no change: nothing happens and false is
    // returned.
    bool setText(const QString& text);
    int displayedLineCount() const;

signals:
    // After every change of the content, whatever its source; never without one.
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void onContentsChange(int position, int charsRemoved, int charsAdded);
    void recountAll();
    int linesOf(const QTextBlock& block) const;
    int linesOf(QStringView text) const;
    bool countFromText(const QString& text);
    qreal availableWidth() const;
    qreal advance(char16_t ch) const;

    void Totals();

    mutable std::vector<int> m_blockLines; // displayed lines per block, 0 until laid out
    mutable qint64 m_total = 0;
    mutable qsizetype m_unresolved = 0;
    qreal m_countedWidth = -1;
    mutable std::vector<float> m_advances;  // per code unit, negative until measured
    const QString* m_settingText = nullptr; // the text setText() is putting in, while it does
};

} // namespace skin
