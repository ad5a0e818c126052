// Text that leaves the memo (the clipboard, the X selection, a drag), with LF between lines as
// the platform's other programs expect. It holds a snapshot of the memo's lines, which costs a
// pointer per block of lines, and joins them only when a program asks for the text: X delivers
// a selection on request, so selecting a list of millions of lines copies nothing, and the text
// stays what was selected whatever the memo does afterwards. Throws only std::bad_alloc.
#pragma once

#include "skin/LineStore.h"

#include <QMimeData>

namespace skin {

class MemoMimeData : public QMimeData {
    Q_OBJECT
public:
    MemoMimeData(const LineStore& lines, TextPos from, TextPos to);

    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    LineStore m_lines;
    TextPos m_from;
    TextPos m_to;
};

} // namespace skin
