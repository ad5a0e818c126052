#include "skin/TsMemo.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <numeric>

namespace skin {

namespace {
// Kerning may widen a line a little beyond the sum of its characters' advances; lines that
// close to the edge are laid out for real.
constexpr qreal kSlack = 4;
} // namespace

TsMemo::TsMemo(QWidget* parent) : QPlainTextEdit(parent), m_advances(0x10000, -1.0F)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(document(), &QTextDocument::contentsChange, this, &TsMemo::onContentsChange);
    connect(this, &QPlainTextEdit::textChanged, this, &TsMemo::changed);
    recountAll();
}

QString TsMemo::text() const
{
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    return text;
}

bool TsMemo::setText(const QString& text)
{
    QString wanted = text;
    wanted.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    wanted.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString held = document()->toRawText();
    held.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (held == wanted) {
        return false;
    }
    setPlainText(wanted);
    return true;
}

int TsMemo::displayedLineCount() const
{
    qint64 count = m_total;
    const QTextBlock last = document()->lastBlock();
    if (last.isValid() && last.length() <= 1 && !m_blockLines.empty()) {
        count -= m_blockLines.back();
    }
    return int(qMin<qint64>(count, std::numeric_limits<int>::max()));
}

void TsMemo::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    if (!qFuzzyCompare(availableWidth() + 1, m_countedWidth + 1)) {
        recountAll();
    }
}

void TsMemo::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        std::fill(m_advances.begin(), m_advances.end(), -1.0F);
        recountAll();
    }
}

qreal TsMemo::availableWidth() const
{
    // The memo lays its text out at the viewport's width less the document margins.
    if (lineWrapMode() == NoWrap || viewport()->width() <= 0) {
        return 0; // no wrapping at all
    }
    return viewport()->width() - 2 * document()->documentMargin();
}

qreal TsMemo::advance(char16_t ch) const
{
    float& cached = m_advances[ch];
    if (cached < 0) {
        cached = float(QFontMetricsF(font()).horizontalAdvance(QChar(ch)));
    }
    return cached;
}

int TsMemo::linesOf(const QTextBlock& block) const
{
    const int length = block.length() - 1;
    const qreal width = m_countedWidth;
    if (length <= 0 || width <= 0 || length * m_maxAdvance <= width - kSlack) {
        return 1;
    }
    const QString text = block.text();
    qreal sum = 0;
    bool simple = true;
    for (const QChar ch : text) {
        // Tabs, surrogates and complex scripts do not add up per character.
        if (ch.unicode() < 0x20 || ch.unicode() >= 0x0300) {
            simple = false;
            break;
        }
        sum += advance(ch.unicode());
    }
    if (simple && sum <= width - kSlack) {
        return 1;
    }
    // Laid out here as the memo lays out a block, not through the document's layout: that is
    // brought up to date only after the change has been announced.
    QTextLayout layout(text, font());
    layout.setTextOption(document()->defaultTextOption());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return qMax(1, lines);
}

void TsMemo::recountAll()
{
    m_countedWidth = availableWidth();
    m_maxAdvance = QFontMetricsF(font()).maxWidth();
    m_blockLines.clear();
    m_blockLines.reserve(size_t(document()->blockCount()));
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        m_blockLines.push_back(linesOf(block));
    }
    m_total = std::accumulate(m_blockLines.begin(), m_blockLines.end(), qint64(0));
}

void TsMemo::onContentsChange(int position, int /*charsRemoved*/, int charsAdded)
{
    // Blocks before the change and after its end are untouched; only the blocks the change
    // covers are counted again and spliced into place of the ones it replaced.
    const QTextDocument* doc = document();
    QTextBlock first = doc->findBlock(position);
    if (!first.isValid()) {
        first = doc->lastBlock();
    }
    QTextBlock last = doc->findBlock(position + charsAdded);
    if (!last.isValid()) {
        last = doc->lastBlock();
    }
    const qsizetype firstNumber = first.blockNumber();
    const qsizetype newCovered = last.blockNumber() - firstNumber + 1;
    const qsizetype grown = doc->blockCount() - qsizetype(m_blockLines.size());
    const qsizetype oldCovered = newCovered - grown;
    if (oldCovered < 1 || firstNumber + oldCovered > qsizetype(m_blockLines.size())) {
        recountAll();
        return;
    }
    std::vector<int> fresh;
    fresh.reserve(size_t(newCovered));
    for (QTextBlock block = first;; block = block.next()) {
        fresh.push_back(linesOf(block));
        if (block == last) {
            break;
        }
    }
    const auto from = m_blockLines.begin() + firstNumber;
    m_total -= std::accumulate(from, from + oldCovered, qint64(0));
    m_total += std::accumulate(fresh.begin(), fresh.end(), qint64(0));
    if (newCovered == oldCovered) {
        std::copy(fresh.begin(), fresh.end(), from);
    } else {
        const auto at = m_blockLines.erase(from, from + oldCovered);
        m_blockLines.insert(at, fresh.begin(), fresh.end());
    }
}

} // namespace skin
