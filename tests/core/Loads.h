// The pipeline's list of a load without rules, for the tests of the stages
// underneath it.
#pragma once

#include "core/pipeline/LoadList.h"

#include <vector>

namespace testing_support {

inline core::LoadedList LoadWithoutRules(const std::vector<core::LoadSource>& sources,
                                         core::LoadControl* control = nullptr,
                                         const core::LoadSettings& settings = {})
{
    core::LoadRequest request;
    request.sources = sources;
    request.control = control;
    request.settings = settings;
    return core::LoadList(request);
}

// The addresses that occur exactly once in the sources, in order.
inline std::vector<core::AddressKey> LoadAddressList(const std::vector<core::LoadSource>& sources,
                                                     core::LoadControl* control = nullptr,
                                                     const core::LoadSettings& settings = {})
{
    return LoadWithoutRules(sources, control, settings).addresses;
}

} // namespace testing_support
