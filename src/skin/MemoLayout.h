// Where the memo's text goes on the screen: each line wrapped at the memo's width (a word
// longer than a row breaks anywhere), the rows each line takes, the line a row shows, the
// column under a point. Only the lines shown are laid out, and only lines that can be wider
// than the memo are laid out to count their rows: the others are known to take one row from
// the advances of their characters. Lines that a predicate picks (a list's entries) and that
// are only a little too wide are set in narrower letters (down to 80 %), so that one entry
// keeps one row. Knows the text only through the store it is given, and no widget. Throws
// only std::bad_alloc.
#pragma once

#include "skin/LineRows.h"
#include "skin/LineStore.h"
#include "skin/MemoDocument.h"

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace skin {

class MemoLayout {
public:
    // The text's distance from the memo's edges, as in the system's memo: the wrap width is
    // the viewport's width less twice this.
    static constexpr int kMargin = 4;

    explicit MemoLayout(const LineStore& store);
    const LineStore& store() const { return m_store; }

    void setFont(const QFont& font);
    // The lines that may be set narrower rather than wrapped; called from several threads at
    // once, and only for lines that would wrap. Every line's rows are counted again.
    using TightLine = std::function<bool(QStringView line)>;
    void setTightLines(TightLine tight);
    void setViewportWidth(int width) { m_viewportWidth = width; }
    qreal wrapWidth() const;
    qreal rowHeight() const { return m_rowHeight; }
    qreal advance(char16_t ch) const;

    // A new text: hand visitor() to the store's setText, then its result to textSet(); or
    // textAbandoned() when it failed.
    LineStore::LineVisitor visitor();
    void textSet(const std::vector<qsizetype>& firstLines);
    void textAbandoned();
    // After an edit, an undo or a redo.
    void textChanged(const MemoDocument::Change& change);

    // The line laid out at the wrap width; with `preedit`, an input method's text shown at
    // column `preeditAt`.
    std::shared_ptr<const QTextLayout> layoutOf(qsizetype line, const QString* preedit = nullptr,
                                                qsizetype preeditAt = 0) const;

    // Rows, with every line's rows counted at the current width (counted as needed).
    qint64 totalRows() const;
    int rows(qsizetype line) const;
    qint64 rowOf(TextPos pos) const;
    LineRows::RowPlace lineAtRow(qint64 row) const;
    // The place shown at x (from the text's left edge) in a displayed row.
    TextPos posInRow(qint64 row, qreal x) const;
    qreal xOf(TextPos pos) const;

private:
    int quickRows(QStringView line) const;
    // The step of narrower letters (1 to kTightSteps) that takes `line` into one row of
    // `width`, 0 where it is set as usual.
    int tightStep(QStringView line, qreal width) const;
    int rowsOf(QStringView line) const;
    std::shared_ptr<const QTextLayout>
    layoutOfText(QStringView text, qreal width, const QString* preedit, qsizetype preeditAt) const;
    void resolve() const;
    void measureAll() const;

    const LineStore& m_store;
    QFont m_font;
    int m_viewportWidth = 0;
    qreal m_rowHeight = 1;
    mutable LineRows m_rows;
    mutable qreal m_countedWidth = -1;     // negative: every line to be counted again
    mutable std::vector<float> m_advances; // per code unit, negative until measured
    static constexpr int kTightSteps = 10; // of narrower letters
    TightLine m_tight;
    std::array<QFont, kTightSteps + 1> m_tightFonts; // by step; 0 is the font itself
    // The advances of the characters that add up, by step, from kFirstSimple.
    std::array<std::vector<float>, kTightSteps + 1> m_tightAdvances;
    std::vector<std::vector<LineRows::Entry>> m_parts; // of a text being set

    struct KeptLayout {
        QString text;
        qreal width;
        std::shared_ptr<QTextLayout> layout;
    };
    static constexpr size_t kKeptLayouts = 8;
    mutable std::vector<KeptLayout> m_keptLayouts; // of long lines, the latest few
    mutable size_t m_nextKept = 0;
};

} // namespace skin
