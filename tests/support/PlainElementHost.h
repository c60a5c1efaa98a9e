#pragma once

#include "model/ElementHost.h"

// The least an item needs of its project in tests that look at one primitive:
// fresh ids, no lookups, no input-output coupling, change notices ignored.
class PlainElementHost : public ElementHost
{
public:
    int nextElementId() override { return m_counter++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }
    bool syncIOEdit() const override { return false; }
    void primitiveChanged(int) override {}

private:
    int m_counter = 1;
};
