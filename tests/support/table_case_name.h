#pragma once
// Names each case of a parameterised table after its "name" field, so a failure says which row.

#include <gtest/gtest.h>

#include <string>

namespace zorvat::testsupport {

struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
    return tested.param.name;
  }
};
inline constexpr CaseName caseName;

}  // namespace zorvat::testsupport
