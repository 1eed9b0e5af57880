#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "StepRecords.h"

// The steps of one program, in order. The list owns its steps; each lives in
// its own allocation, so a pointer to a step stays valid while the list
// grows.
class CStepList {
public:
    CStepList() = default;
    CStepList(const CStepList& other) { *this = other; }
    CStepList& operator=(const CStepList& other);
    CStepList(CStepList&&) noexcept = default;
    CStepList& operator=(CStepList&&) noexcept = default;

    // Deletes every step; the list keeps its storage.
    void Clear();
    // Deletes every step and releases the storage.
    void Free();

    // Appends a copy of `step` and returns the list's own step.
    st_Step& Add(const st_Step& step);

    std::size_t Count() const { return m_Steps.size(); }
    bool IsEmpty() const { return m_Steps.empty(); }
    std::size_t Capacity() const { return m_Steps.capacity(); }
    st_Step& operator[](std::size_t index) { return *m_Steps[index]; }
    const st_Step& operator[](std::size_t index) const { return *m_Steps[index]; }
    // Null when `index` is past the end.
    st_Step* At(std::size_t index) { return index < m_Steps.size() ? m_Steps[index].get() : nullptr; }
    const st_Step* At(std::size_t index) const { return index < m_Steps.size() ? m_Steps[index].get() : nullptr; }

private:
    std::vector<std::unique_ptr<st_Step>> m_Steps;
};
