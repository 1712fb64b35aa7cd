// Junctions (mount points) for the tests that check links are never
// followed. Wine's file system cannot hold one, so there these tests skip.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "net/TlsTrust.h"

// Makes `link` a new junction to the existing directory `target`. Fails where
// the file system cannot hold one, as under Wine.
bool MakeJunction(const std::wstring& link, const std::wstring& target);

// Skips the current test when no junction can be made here (under Wine) and
// fails it when one should have been possible.
#define MAKE_JUNCTION_OR_SKIP(link, target)                                            \
  do {                                                                                 \
    if (!MakeJunction((link), (target))) {                                             \
      if (IsRunningUnderWine()) GTEST_SKIP() << "a junction cannot be made under Wine"; \
      FAIL() << "could not make a junction";                                           \
    }                                                                                  \
  } while (false)
