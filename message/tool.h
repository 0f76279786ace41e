// The command-line base the message tools share: the support library's
// parser with the message tools' banner, the 'Z' switch every one of them
// accepts, and the name helpers their reports use.
#pragma once

#include <string>
#include <string_view>

#include "support/argparse.h"

namespace qel::message {

// Neutral author and rights-holder texts of the banners.
constexpr const char *kToolAuthor = "qelkit developers";
constexpr const char *kToolRights = "qelkit developers";

class MessageTool : public support::ArgParser {
public:
    // The texts are not copied: they must outlive the object.
    MessageTool(const char *name, const char *description, long version, const char *date,
                const char *author = kToolAuthor, const char *rights = kToolRights);

    // "%s %s  %s, by %s.\n" (name, version, description, author), then
    // "%s  Copyright %s.\n" (date, rights holder).
    void Banner() override;
    // Takes 'Z' (sets ZSwitch(), which no tool reads); the rest as the base.
    int DoFlag(const char **cursor, int *errorFlag) override;

    bool ZSwitch() const { return zSwitch_; }

private:
    bool zSwitch_ = false;
};

// The name a report shows for a file: the path upper-cased, with '/' for
// '\'.
std::string ShownName(std::string_view path);

// Splits "dir/name.ext" into folder (with its separator), base and
// extension (without the dot); `hasDot` tells an empty extension from none.
void SplitName(std::string_view path, std::string &dir, std::string &base, std::string &ext, bool &hasDot);

}  // namespace qel::message
