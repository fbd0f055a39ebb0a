#pragma once

#include "widgets/module_list_screen.h"

#include <cstdint>

namespace kesoru {

// The visible row of the record `id` in a list of rows that carry their id; -1 when not shown.
template <class Row>
int visibleRowOfId(const ModuleList<Row>& list, int64_t id) {
    for (int i = 0; i < list.visibleCount(); ++i)
        if (list.visibleRow(i).id == id) return i;
    return -1;
}

} // namespace kesoru
