// A skinned label that opens its URL when clicked, through the desktop's URL handling (never
// a shell command, so the URL cannot turn into one). Hand cursor; the font stays the same
// when the mouse is over it. Whether the desktop could open the URL is not reported.
#pragma once

#include <QLabel>
#include <QString>

namespace skin {

class TsWebLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString url READ url WRITE setUrl)
public:
    explicit TsWebLabel(QWidget* parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_url;
    bool m_pressed = false;
};

} // namespace skin
