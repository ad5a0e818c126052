// The memo's text as lines, without separators, in blocks of up to a thousand lines sharing one
// string: a million lines are one split and a few thousand allocations, and an edit rebuilds
// only the blocks it touches. Blocks never change once built and are shared between copies, so
// a copy of the store is a snapshot that costs one pointer per block. Knows no pixels. Throws
// std::bad_alloc, and from setText whatever a line visitor throws; a failed call leaves the
// store as it was.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace skin {

// A place in the text: a line and a column in UTF-16 code units within it.
struct TextPos {
    qsizetype line = 0;
    qsizetype column = 0;
    friend auto operator<=>(const TextPos&, const TextPos&) = default;
};

class LineStore {
public:
    LineStore();

    // CR LF, lone CR, lone LF and U+2029 all end a line.
    static bool IsBreak(QChar ch) { return ch == u'\n' || ch == u'\r' || ch == u'\u2029'; }

    qsizetype lineCount() const { return m_lines; }
    QStringView line(qsizetype index) const;
    // Code units of the whole text with one unit per line break.
    qsizetype size() const { return m_chars + m_lines - 1; }
    bool isEmpty() const { return m_lines == 1 && m_chars == 0; }

    // A large text is split in up to kMaxParts parts, each on a thread of its own. The visitor
    // sees every line as it is stored, while it is in the cache: its part, its index within
    // the part, its text; it is called from several threads at once.
    static constexpr std::size_t kMaxParts = 8;
    using LineVisitor =
        std::function<void(std::size_t part, qsizetype lineInPart, QStringView line)>;
    // Returns the first line of each part; on an exception nothing changed.
    std::vector<qsizetype> setText(QStringView text, const LineVisitor* visit = nullptr);
    // True when `text` splits into the lines held.
    bool holds(QStringView text) const;
    // The lines from `from` to `to` joined by `separator`.
    QString text(TextPos from, TextPos to, QStringView separator) const;
    TextPos end() const { return {m_lines - 1, line(m_lines - 1).size()}; }
    // Replaces the text from `from` to `to` by `text` (any line breaks in it break lines) and
    // returns where the inserted text ends.
    TextPos replace(TextPos from, TextPos to, QStringView text);
    // Where `text` would end if it were inserted at `from`.
    static TextPos EndOf(TextPos from, QStringView text);

    // Offsets into the whole text, a line break counting one.
    qsizetype offsetOf(TextPos pos) const;
    TextPos posOf(qsizetype offset) const;

    // Calls visit(block, line, text) for every line, the blocks on up to `threads` threads at
    // once: for work over every line that must not take long.
    std::size_t blockCount() const { return m_blocks.size(); }
    using BlockLineVisitor = std::function<void(std::size_t block, qsizetype line, QStringView)>;
    void forEachLine(unsigned threads, const BlockLineVisitor& visit) const;

    // Test seam: stands for a system that refuses threads (beforeStart throwing
    // std::system_error before an extra thread starts) or that fails in a worker (inPart
    // throwing as a part of setText is split). Process-wide; reset it with {}.
    struct ThreadSeamForTests {
        std::function<void()> beforeStart;
        std::function<void(std::size_t part)> inPart;
    };
    static void SetThreadSeamForTests(ThreadSeamForTests seam);

private:
    struct Block {
        QString text;                // the lines, one after the other
        std::vector<quint32> starts; // where each line starts in `text`
        qsizetype lines() const { return qsizetype(starts.size()); }
        QStringView line(qsizetype i) const;
    };
    using Blocks = std::vector<std::shared_ptr<const Block>>;
    class Builder;

    qsizetype blockOf(qsizetype line) const; // also right for line == m_lines (the end)
    void index() const;
    void splice(size_t first, size_t last, Blocks&& blocks);
    void adopt(Blocks&& blocks);

    Blocks m_blocks;
    qsizetype m_lines = 1;
    qsizetype m_chars = 0;
    // First line and first character of each block; rebuilt after a change.
    mutable std::vector<qsizetype> m_firstLine;
    mutable std::vector<qsizetype> m_firstChar;
    mutable bool m_indexed = false;
};

} // namespace skin
