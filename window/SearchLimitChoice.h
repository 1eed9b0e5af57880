#pragma once

// The choices of the maximum-address dialog: "10", "20", ... "90".
namespace SearchLimitChoice {

constexpr int kChoices = 9;

// The entry a limit opens on: value / 10 - 1, so a value between two entries
// opens on the lower one; -1 (nothing selected) when that is no entry.
int IndexForValue(int value);
// The limit an entry stands for; 0 with nothing selected.
int ValueForIndex(int index);

} // namespace SearchLimitChoice
