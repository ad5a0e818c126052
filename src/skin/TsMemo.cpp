#include "skin/TsMemo.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QTextBlock>

#include <algorithm>
#include <numeric>

namespace skin {

namespace {
// Kerning may widen a line a little beyond the sum of its characters' advances; lines that
// close to the edge are laid out for real.
constexpr qreal kSlack = 4;
// A block that may wrap; the memo's own layout counts its lines once it is up to date.
constexpr int kUnresolved = 0;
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
    // One pass into a string of the final size; QString::replace() grows it per separator.
    const QString raw = document()->toRawText();
    const qsizetype breaks = raw.count(QChar::ParagraphSeparator);
    QString text(raw.size() + breaks, Qt::Uninitialized);
    QChar* out = text.data();
    for (const QChar ch : raw) {
        if (ch == QChar::ParagraphSeparator) {
            *out++ = QLatin1Char('\r');
            *out++ = QLatin1Char('\n');
        } else {
            *out++ = ch;
        }
    }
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
    // Straight into the document: QPlainTextEdit::setPlainText() would also walk the whole new
    // text once more to reset its character format, which a plain memo never changes.
    m_settingText = &wanted;
    document()->setPlainText(wanted);
    m_settingText = nullptr;
    setTextCursor(QTextCursor(document()));
    return true;
}

int TsMemo::displayedLineCount() const
{
    if (m_unresolved > 0) {
        // The document's layout is current by now (it is not yet while a change is being
        // announced), so the blocks that may wrap are laid out exactly as they are shown.
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        for (size_t i = 0; i < m_blockLines.size() && m_unresolved > 0; ++i) {
            if (m_blockLines[i] != kUnresolved) {
                continue;
            }
            const QTextBlock block = document()->findBlockByNumber(int(i));
            layout->blockBoundingRect(block);
            m_blockLines[i] = qMax(1, block.layout()->lineCount());
            m_total += m_blockLines[i];
            --m_unresolved;
        }
    }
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

void TsMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // The system's edit menu: its six commands, in the platform's (German) wording.
    const struct {
        const char* name;
        const char* text;
    } commands[] = {{"edit-undo", "&Rückgängig"}, {"edit-cut", "&Ausschneiden"},
                    {"edit-copy", "&Kopieren"},   {"edit-paste", "&Einfügen"},
                    {"edit-delete", "&Löschen"},  {"select-all", "Alles &markieren"}};
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->setObjectName(QStringLiteral("sMemoMenu"));
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-redo")) {
            menu->removeAction(action);
        }
        for (const auto& command : commands) {
            if (action->objectName() == QLatin1String(command.name)) {
                action->setText(QString::fromUtf8(command.text));
            }
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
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
    return block.length() <= 1 ? 1 : linesOf(block.text());
}

int TsMemo::linesOf(QStringView text) const
{
    // No shortcut by length alone: a tab or a line separator in a short line can wrap it.
    const qreal width = m_countedWidth;
    if (text.isEmpty() || width <= 0) {
        return 1;
    }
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
    return kUnresolved;
}

void TsMemo::Totals()
{
    m_total = std::accumulate(m_blockLines.begin(), m_blockLines.end(), qint64(0));
    m_unresolved = std::count(m_blockLines.begin(), m_blockLines.end(), kUnresolved);
}

void TsMemo::recountAll()
{
    m_countedWidth = availableWidth();
    m_blockLines.clear();
    m_blockLines.reserve(size_t(document()->blockCount()));
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        m_blockLines.push_back(linesOf(block));
    }
    Totals();
}

// Counts the lines of the text being set from the text itself rather than from the blocks the
// document made of it, which are slower to read; false when the two might not correspond.
bool TsMemo::countFromText(const QString& text)
{
    m_countedWidth = availableWidth();
    m_blockLines.clear();
    m_blockLines.reserve(size_t(document()->blockCount()));
    qsizetype start = 0;
    for (qsizetype end = text.indexOf(QLatin1Char('\n')); end >= 0;
         start = end + 1, end = text.indexOf(QLatin1Char('\n'), start)) {
        m_blockLines.push_back(linesOf(QStringView(text).mid(start, end - start)));
    }
    m_blockLines.push_back(linesOf(QStringView(text).mid(start)));
    Totals();
    return qsizetype(m_blockLines.size()) == document()->blockCount();
}

void TsMemo::onContentsChange(int position, int /*charsRemoved*/, int charsAdded)
{
    if (m_settingText && position == 0 && charsAdded >= document()->characterCount() - 1) {
        if (!countFromText(*m_settingText)) {
            recountAll(); // a separator other than LF made blocks of its own
        }
        return;
    }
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
    m_unresolved -= std::count(from, from + oldCovered, kUnresolved);
    m_unresolved += std::count(fresh.begin(), fresh.end(), kUnresolved);
    if (newCovered == oldCovered) {
        std::copy(fresh.begin(), fresh.end(), from);
    } else {
        const auto at = m_blockLines.erase(from, from + oldCovered);
        m_blockLines.insert(at, fresh.begin(), fresh.end());
    }
}

} // namespace skin
