#include "engine/catalogue.h"

namespace Tolvane {

const std::vector<int32_t>& exposedParamIds()
{
    // The exposed rows' ids, in registration order.
    static const std::vector<int32_t> ids = [] {
        std::vector<int32_t> list;
        list.reserve(kNumExposedParams);
        for (const FxParamSpec& row : detail::kExposedRows)
            list.push_back(row.id);
        return list;
    }();
    return ids;
}

} // namespace Tolvane
