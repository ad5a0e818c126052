#include "skin/MemoLayout.h"

#include "parallel/Workers.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

namespace skin {

namespace {

// Kerning may widen a line a little beyond the sum of its characters' advances; lines that
// close to the edge are laid out for real.
constexpr qreal kSlack = 4;
constexpr qsizetype kKeptLayoutLength = 1000;
// The characters whose advances simply add up; measured as soon as the font is known.
constexpr char16_t kFirstSimple = 0x20;
constexpr char16_t kEndSimple = 0x0300;
// Lines counted again at once on this many threads (a new width, a whole text exchanged), and
// a whole text exchanged from this many lines on (below, one pass costs less than the threads).
constexpr unsigned kMeasureThreads = 8;
constexpr qsizetype kMeasureAllFrom = 1024;
// Narrower letters in steps of 2 % of their width, to 80 % at most: the longest IPv6 address
// in Tahoma at 11 pixels wants 83 % to fit the main window's memo, and below 80 % digits grow
// hard to tell apart. Only lines this short are looked at.
constexpr int kTightStretchStep = 2;
constexpr qsizetype kLongestTightLine = 64;

} // namespace

MemoLayout::MemoLayout(const LineStore& store) : m_store(store), m_advances(0x10000, -1.0F)
{
    m_rows.reset(store.lineCount());
}

void MemoLayout::setFont(const QFont& font)
{
    m_font = font;
    std::fill(m_advances.begin(), m_advances.end(), -1.0F);
    const QFontMetricsF metrics(font);
    for (char16_t unit = kFirstSimple; unit < kEndSimple; ++unit) {
        m_advances[unit] = float(metrics.horizontalAdvance(QChar(unit)));
    }
    QTextLayout sample(QStringLiteral("0"), font);
    sample.beginLayout();
    QTextLine line = sample.createLine();
    line.setLeadingIncluded(true);
    sample.endLayout();
    m_rowHeight = std::max<qreal>(1, line.height());
    for (int step = 0; step <= kTightSteps; ++step) {
        m_tightFonts[step] = font;
        if (step > 0) {
            m_tightFonts[step].setStretch(100 - step * kTightStretchStep);
            const QFontMetricsF tight(m_tightFonts[step]);
            m_tightAdvances[step].resize(kEndSimple - kFirstSimple);
            for (char16_t unit = kFirstSimple; unit < kEndSimple; ++unit) {
                m_tightAdvances[step][unit - kFirstSimple] =
                    float(tight.horizontalAdvance(QChar(unit)));
            }
        }
    }
    m_keptLayouts.clear();
    m_countedWidth = -1;
}

void MemoLayout::setTightLines(TightLine tight)
{
    m_tight = std::move(tight);
    m_keptLayouts.clear();
    m_countedWidth = -1;
}

qreal MemoLayout::wrapWidth() const
{
    return m_viewportWidth > 0 ? m_viewportWidth - 2 * kMargin : 0;
}

qreal MemoLayout::advance(char16_t ch) const
{
    float& cached = m_advances[ch];
    if (cached < 0) {
        cached = float(QFontMetricsF(m_font).horizontalAdvance(QChar(ch)));
    }
    return cached;
}

// ---------------------------------------------------------------------------------------------
// Counting rows

int MemoLayout::quickRows(QStringView line) const
{
    const qreal width = m_countedWidth;
    if (line.isEmpty() || width <= 0) {
        return 1;
    }
    // No shortcut by length alone: a tab or a line separator in a short line can wrap it.
    const qreal limit = width - kSlack;
    const float* const advances = m_advances.data();
    qreal sum = 0;
    for (const QChar ch : line) {
        const char16_t unit = ch.unicode();
        // Tabs, surrogates and complex scripts do not add up per character.
        if (unit < kFirstSimple || unit >= kEndSimple) {
            return 0;
        }
        sum += advances[unit];
        if (sum > limit) {
            return tightStep(line, width) > 0 ? 1 : 0;
        }
    }
    return 1;
}

int MemoLayout::tightStep(QStringView line, qreal width) const
{
    if (!m_tight || line.size() > kLongestTightLine || width <= 0) {
        return 0;
    }
    qreal sum = 0;
    for (const QChar ch : line) {
        const char16_t unit = ch.unicode();
        if (unit < kFirstSimple || unit >= kEndSimple) {
            return 0;
        }
        sum += m_advances[unit];
    }
    const qreal limit = width - kSlack;
    if (sum <= limit || !m_tight(line)) {
        return 0;
    }
    for (int step = 1; step <= kTightSteps; ++step) {
        const std::vector<float>& advances = m_tightAdvances[step];
        qreal tight = 0;
        for (const QChar ch : line) {
            tight += advances[ch.unicode() - kFirstSimple];
        }
        if (tight <= limit) {
            return step;
        }
    }
    return 0;
}

int MemoLayout::rowsOf(QStringView line) const
{
    if (quickRows(line) == 1) {
        return 1;
    }
    return std::max(1, layoutOfText(line, m_countedWidth, nullptr, 0)->lineCount());
}

LineStore::LineVisitor MemoLayout::visitor()
{
    // Only the sure cases while storing (on several threads); the lines that may wrap are
    // laid out when the rows are next asked for.
    m_countedWidth = wrapWidth();
    m_parts.assign(LineStore::kMaxParts, {});
    return [this](std::size_t part, qsizetype lineInPart, QStringView line) {
        if (quickRows(line) != 1) {
            m_parts[part].push_back({lineInPart, 0});
        }
    };
}

void MemoLayout::textSet(const std::vector<qsizetype>& firstLines)
{
    m_parts.resize(firstLines.size());
    try {
        m_rows.reset(m_store.lineCount(), firstLines, std::move(m_parts));
    } catch (const std::bad_alloc&) {
        m_rows.reset(m_store.lineCount());
        m_countedWidth = -1; // all counted again at the next look
    }
    m_parts.clear();
}

void MemoLayout::textAbandoned()
{
    m_parts.clear();
    m_countedWidth = -1; // the store kept its text; its rows were counted at some width
}

void MemoLayout::textChanged(const MemoDocument::Change& change)
{
    if (change.whole && change.insertedLines >= kMeasureAllFrom) {
        measureAll();
        return;
    }
    m_rows.replaceLines(change.firstLine, change.removedLines, change.insertedLines,
                        [&](qsizetype line) { return quickRows(m_store.line(line)); });
}

void MemoLayout::measureAll() const
{
    m_countedWidth = wrapWidth();
    std::vector<std::vector<LineRows::Entry>> parts(m_store.blockCount());
    std::vector<qsizetype> firstLines(m_store.blockCount(), 0);
    m_store.forEachLine(kMeasureThreads, [&](std::size_t block, qsizetype line, QStringView text) {
        if (quickRows(text) != 1) {
            parts[block].push_back({line, 0});
        }
    });
    m_rows.reset(m_store.lineCount(), firstLines, std::move(parts));
}

void MemoLayout::resolve() const
{
    if (!qFuzzyCompare(wrapWidth() + 1, m_countedWidth + 1)) {
        measureAll();
    }
    m_rows.fillUnknown([this](qsizetype line) { return rowsOf(m_store.line(line)); });
}

qint64 MemoLayout::totalRows() const
{
    resolve();
    return m_rows.totalRows();
}

int MemoLayout::rows(qsizetype line) const
{
    resolve();
    return m_rows.rows(line);
}

LineRows::RowPlace MemoLayout::lineAtRow(qint64 row) const
{
    resolve();
    return m_rows.lineAtRow(row);
}

qint64 MemoLayout::rowOf(TextPos pos) const
{
    resolve();
    qint64 row = m_rows.firstRowOf(pos.line);
    if (m_rows.rows(pos.line) > 1) {
        row += layoutOf(pos.line)->lineForTextPosition(int(pos.column)).lineNumber();
    }
    return row;
}

TextPos MemoLayout::posInRow(qint64 row, qreal x) const
{
    const LineRows::RowPlace at = lineAtRow(row);
    const auto held = layoutOf(at.line);
    return {at.line, held->lineAt(int(at.rowInLine)).xToCursor(x)};
}

qreal MemoLayout::xOf(TextPos pos) const
{
    const auto held = layoutOf(pos.line);
    const QTextLine row = held->lineForTextPosition(int(pos.column));
    return row.isValid() ? row.cursorToX(int(pos.column)) : 0;
}

// ---------------------------------------------------------------------------------------------
// Laying out a line

std::shared_ptr<const QTextLayout> MemoLayout::layoutOf(qsizetype line, const QString* preedit,
                                                        qsizetype preeditAt) const
{
    return layoutOfText(m_store.line(line), wrapWidth(), preedit, preeditAt);
}

std::shared_ptr<const QTextLayout> MemoLayout::layoutOfText(QStringView text, qreal width,
                                                            const QString* preedit,
                                                            qsizetype preeditAt) const
{
    if (width <= 0) {
        width = qreal(std::numeric_limits<int>::max());
    }
    // A long line is laid out once per change and kept: a keystroke needs it for the count,
    // the caret and the paint, and laying out a hundred thousand characters takes
    // milliseconds.
    const bool kept = !preedit && text.size() >= kKeptLayoutLength;
    if (kept) {
        for (const KeptLayout& entry : m_keptLayouts) {
            if (entry.width == width && entry.text == text) {
                return entry.layout;
            }
        }
    }
    auto layout =
        std::make_shared<QTextLayout>(text.toString(), m_tightFonts[tightStep(text, width)]);
    if (preedit) {
        layout->setPreeditArea(int(preeditAt), *preedit);
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine textLine = layout->createLine();
        if (!textLine.isValid()) {
            break;
        }
        textLine.setLeadingIncluded(true);
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(0, row * m_rowHeight));
    }
    layout->endLayout();
    if (kept) {
        if (m_keptLayouts.size() < kKeptLayouts) {
            m_keptLayouts.push_back({layout->text(), width, layout});
        } else {
            m_keptLayouts[m_nextKept] = {layout->text(), width, layout};
            m_nextKept = (m_nextKept + 1) % kKeptLayouts;
        }
    }
    return layout;
}

} // namespace skin
