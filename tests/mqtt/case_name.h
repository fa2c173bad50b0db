#pragma once
// Readable names for table cases: each case struct carries its own name.

#include <gtest/gtest.h>

#include <string>

template <class Case> std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}
