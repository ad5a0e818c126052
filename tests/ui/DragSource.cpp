// A drag source for the smoke tests under Xvfb, standing in for a file manager: a small window
// titled "drag source" that, when pressed, drags the file URLs named on its command line with
// Copy and Move offered and Move proposed, as a file manager does for a plain drag. It prints
// the action the drop target chose ("copy", "move", "link" or "ignore") and exits a little later.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : QApplication::arguments().mid(1))
            urls << QUrl::fromLocalFile(path);
        mime->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
        const char* name = action == Qt::CopyAction   ? "copy"
                           : action == Qt::MoveAction ? "move"
                           : action == Qt::LinkAction ? "link"
                                                      : "ignore";
        std::printf("%s\n", name);
        std::fflush(stdout);
        // Qt returns as soon as the drop is sent; the target asks for the data after that, so
        // the source stays a while, as a file manager would.
        QTimer::singleShot(3000, qApp, &QApplication::quit);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Source source;
    source.setWindowTitle(QStringLiteral("drag source"));
    source.setGeometry(20, 600, 120, 120);
    source.show();
    return application.exec();
}
