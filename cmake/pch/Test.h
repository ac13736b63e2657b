// Precompiled for every test executable, on top of Common.h.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>
