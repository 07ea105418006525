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

constexpr const char* kCpu = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kNoDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";

struct DriCase {
  const char* name;
  std::vector<std::string> nodes;  // files in the dri folder; "-" = no folder at all
  const char* cpu_preset;          // the environment's own values, or null
  const char* dmabuf_preset;
  bool asked;             // whether the viewer asks for plain painting
  const char* cpu_after;  // the variables afterwards, or null
  const char* dmabuf_after;
};

void expect_var(const char* var, const char* expected) {
  const char* now = std::getenv(var);
  if (expected) {
    ASSERT_NE(now, nullptr) << var;
    EXPECT_STREQ(now, expected) << var;
  } else {
    EXPECT_EQ(now, nullptr) << var << "=" << now;
  }
}

void preset(const char* var, const char* value) {
  if (value)
    setenv(var, value, 1);
  else
    unsetenv(var);
}

TEST(PlainPainting, FollowsTheRenderNodesAndTheUsersOwnSetting) {
  const DriCase cases[] = {
      {"a GPU's render node", {"card0", "renderD128"}, nullptr, nullptr, false, nullptr, nullptr},
      {"only a display card (no render node)", {"card0"}, nullptr, nullptr, true, "1", "1"},
      {"an empty folder", {}, nullptr, nullptr, true, "1", "1"},
      {"no folder (a container, a VM without GPU)", {"-"}, nullptr, nullptr, true, "1", "1"},
      {"the user asked for GPU painting", {"card0"}, "0", nullptr, false, "0", nullptr},
      {"the user asked for CPU painting with a GPU", {"renderD128"}, "1", nullptr, false, "1", nullptr},
      {"the user asked for the compositor", {"card0"}, nullptr, "0", false, nullptr, "0"},
      {"the user turned the compositor off with a GPU", {"renderD128"}, nullptr, "1", false, nullptr, "1"},
  };
  const fs::path root = fs::temp_directory_path() / ("zv-dri-" + std::to_string(getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    if (c.nodes.empty() || c.nodes[0] != "-") {
      fs::create_directories(root);
      for (const auto& n : c.nodes) std::ofstream(root / n) << "";
    }
    preset(kCpu, c.cpu_preset);
    preset(kNoDmabuf, c.dmabuf_preset);
    EXPECT_EQ(zv::platform::plain_painting_without_gpu(root.c_str()), c.asked);
    expect_var(kCpu, c.cpu_after);
    expect_var(kNoDmabuf, c.dmabuf_after);
  }
  fs::remove_all(root);
  unsetenv(kCpu);
  unsetenv(kNoDmabuf);
}

}  // namespace
