#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/pane/Pane.h"

namespace kalnor::test {

/// The three standard panes with "信息" emptied, recording every AppendToPane piece.
struct Panes {
    Panes() : set(MemoryPaneSet::StandardPanes()), info(*set->Find(kInfoPaneTitle)) {
        info.SetPaneText(u"");
        info.onAppend = [this](std::u16string_view piece) { pieces.emplace_back(piece); };
    }

    std::unique_ptr<MemoryPaneSet> set;
    MemoryPane& info;
    std::vector<std::u16string> pieces;
};

}  // namespace kalnor::test
