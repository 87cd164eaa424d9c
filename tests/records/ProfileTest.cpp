#include "records/Profile.h"
#include "records/ProfileMapping.h"

#include <gtest/gtest.h>

TEST(Profiles, BuiltInsParse)
{
    for (const std::string &name : builtInProfileNames())
        EXPECT_NO_THROW(loadProfile(name)) << name;
}
