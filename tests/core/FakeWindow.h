// A scriptable stand-in for the main window: records what the operations do
// to it and lets a test decide how each dialog ends.
#pragma once

#include "core/AddressListWindow.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class FakeDialog : public core::FileDialog {
public:
    void SetFilter(std::u16string_view filter) override { filter_ = filter; }
    void SetFileName(std::u16string_view fileName) override { fileName_ = fileName; }
    std::u16string FileName() const override { return fileName_; }
    std::size_t FilterIndex() const override { return filterIndex; }
    bool Execute() override
    {
        ++executions_;
        if (onExecute_) {
            onExecute_();
        }
        if (!answer_) {
            return false;
        }
        fileName_ = *answer_;
        return true;
    }

    // The path the "user" confirms; Cancel() makes Execute() report a cancel.
    void ConfirmWith(std::u16string path) { answer_ = std::move(path); }
    void Cancel() { answer_.reset(); }
    void OnExecute(std::function<void()> callback) { onExecute_ = std::move(callback); }

    const std::u16string& filter() const { return filter_; }
    int executions() const { return executions_; }

    std::size_t filterIndex = 0; // the file type the "user" picks

private:
    std::u16string filter_;
    std::u16string fileName_;
    std::optional<std::u16string> answer_;
    std::function<void()> onExecute_;
    int executions_ = 0;
};

class FakeWindow : public core::AddressListWindow {
public:
    std::u16string MemoText() const override { return memo; }
    void ReplaceMemoText(std::u16string text) override
    {
        ++replacements;
        memo = std::move(text);
    }
    std::u16string ReasonText() const override { return reason; }
    void SetCaption(std::u16string_view text) override { caption = text; }
    core::FileDialog& OpenDialog() override { return openDialog; }
    core::FileDialog& SaveDialog() override { return saveDialog; }
    void ShowWarning(std::u16string_view text) override { warnings.emplace_back(text); }
    core::AddressFamilies Families() const override { return families; }

    std::u16string memo;
    core::AddressFamilies families = core::AddressFamilies::Ipv4;
    std::vector<std::u16string> warnings;
    std::u16string reason = u"Spam";
    std::u16string caption = u"Velmora ";
    int replacements = 0;
    FakeDialog openDialog;
    FakeDialog saveDialog;
};

} // namespace testing_support
