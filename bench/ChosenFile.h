// A file dialog for the window benchmarks: confirms a fixed path at once, so the figures hold
// the window's and the core's work alone.
#pragma once

#include "core/AddressListWindow.h"

#include <string>
#include <string_view>

namespace bench {

class ChosenFile : public core::FileDialog {
public:
    void SetFilter(std::u16string_view) override {}
    void SetFileName(std::u16string_view) override {}
    std::u16string FileName() const override { return m_path; }
    bool Execute() override { return true; }
    std::u16string m_path;
};

} // namespace bench
