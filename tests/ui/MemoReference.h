// The previous memo, a QPlainTextEdit set up as it was, as the reference for the memo's line
// count and editing: the same font, word wrap at the same viewport width.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <memory>

namespace testing_support {

inline std::unique_ptr<QPlainTextEdit> ReferenceMemo(const QFont& font, int viewportWidth,
                                                     int height = 354)
{
    auto edit = std::make_unique<QPlainTextEdit>();
    edit->setAttribute(Qt::WA_DontShowOnScreen);
    edit->setFont(font);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->resize(viewportWidth + 40, height);
    edit->show();
    edit->resize(edit->width() + viewportWidth - edit->viewport()->width(), height);
    return edit;
}

// Every displayed line of the reference, laid out for real, an empty last line not counted.
inline int LaidOutLines(QPlainTextEdit& edit)
{
    QTextDocument* doc = edit.document();
    int lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        doc->documentLayout()->blockBoundingRect(block);
        lines += block.layout()->lineCount();
    }
    if (doc->lastBlock().length() <= 1) {
        lines -= doc->lastBlock().layout()->lineCount();
    }
    return lines;
}

// The lines the previous memo displays for `text` (CR LF breaks) at that width.
inline int ReferenceLines(const QString& text, const QFont& font, int viewportWidth)
{
    auto edit = ReferenceMemo(font, viewportWidth);
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    edit->document()->setPlainText(plain);
    return LaidOutLines(*edit);
}

} // namespace testing_support
