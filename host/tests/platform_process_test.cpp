// The process settings the viewer makes for its web processes before they start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kVar = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

struct DriCase {
  const char* name;
  std::vector<std::string> nodes;  // files in the dri folder; "-" = no folder at all
  const char* preset;              // the environment's own value, or null
  bool asked;                      // whether the viewer asks for CPU painting
  const char* after;               // the variable afterwards, or null
};

TEST(PaintOnCpu, FollowsTheRenderNodesAndTheUsersOwnSetting) {
  const DriCase cases[] = {
      {"a GPU's render node", {"card0", "renderD128"}, nullptr, false, nullptr},
      {"only a display card (no render node)", {"card0"}, nullptr, true, "1"},
      {"an empty folder", {}, nullptr, true, "1"},
      {"no folder (a container, a VM without GPU)", {"-"}, nullptr, true, "1"},
      {"the user asked for GPU painting", {"card0"}, "0", false, "0"},
      {"the user asked for CPU painting with a GPU", {"renderD128"}, "1", false, "1"},
  };
  const fs::path root = fs::temp_directory_path() / ("zv-dri-" + std::to_string(getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    if (c.nodes.empty() || c.nodes[0] != "-") {
      fs::create_directories(root);
      for (const auto& n : c.nodes) std::ofstream(root / n) << "";
    }
    if (c.preset) setenv(kVar, c.preset, 1);
    else unsetenv(kVar);
    EXPECT_EQ(zv::platform::paint_on_cpu_without_gpu(root.c_str()), c.asked);
    const char* now = std::getenv(kVar);
    if (c.after) {
      ASSERT_NE(now, nullptr);
      EXPECT_STREQ(now, c.after);
    } else {
      EXPECT_EQ(now, nullptr);
    }
  }
  fs::remove_all(root);
  unsetenv(kVar);
}

}  // namespace
