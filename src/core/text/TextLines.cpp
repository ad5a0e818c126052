#include "core/text/TextLines.h"

#include "core/text/TextEnd.h"

namespace core {

namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

} // namespace

void LineSplitter::Append(std::u16string_view text, std::vector<std::u16string>& lines)
{
    std::size_t i = 0;
    // A CR LF pair is one break, also when a piece ends between the two.
    if (m_afterCr && !text.empty()) {
        m_afterCr = false;
        if (text[0] == kLf) {
            i = 1;
        }
    }
    while (i < text.size()) {
        std::size_t stop = i;
        while (stop < text.size() && text[stop] != kCr && text[stop] != kLf) {
            ++stop;
        }
        if (stop > i) {
            m_line.append(text.data() + i, stop - i);
            m_lineOpen = true;
        }
        if (stop == text.size()) {
            return;
        }
        lines.push_back(std::move(m_line));
        m_line.clear();
        m_lineOpen = false;
        i = stop + 1;
        if (text[stop] == kCr) {
            if (i == text.size()) {
                m_afterCr = true;
            } else if (text[i] == kLf) {
                ++i;
            }
        }
    }
}

void LineSplitter::Finish(std::vector<std::u16string>& lines)
{
    if (m_lineOpen) {
        lines.push_back(std::move(m_line));
        m_line.clear();
        m_lineOpen = false;
    }
}

std::vector<std::u16string> SplitLines(std::u16string_view text)
{
    text = BeforeTextEnd(text);
    std::vector<std::u16string> lines;
    LineSplitter splitter;
    splitter.Append(text, lines);
    splitter.Finish(lines);
    return lines;
}

std::u16string JoinLines(const std::vector<std::u16string>& lines)
{
    std::size_t size = 0;
    for (const auto& line : lines) {
        size += line.size() + 2;
    }
    std::u16string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += u"\r\n";
    }
    return text;
}

} // namespace core
