// The text's lines: a line ends at CR LF, a lone CR or a lone LF; a break at
// the very end adds no empty line; the text ends at its first NUL. Nothing
// here throws except std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

// Lines by the splitting rules.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// Each line followed by CR LF, the last one included.
std::u16string JoinLines(const std::vector<std::u16string>& lines);

// Cuts decoded text into lines as it arrives; a line may span pieces.
class LineSplitter {
public:
    void Append(std::u16string_view text, std::vector<std::u16string>& lines);
    void Finish(std::vector<std::u16string>& lines);

private:
    std::u16string m_line;
    bool m_afterCr = false;
    bool m_lineOpen = false;
};

} // namespace core
