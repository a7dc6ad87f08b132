// A per-test folder and a local archive for the download, refill and rotation
// tests. Its "tmp" folder is the tests' temporary folder for downloads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "test_archive.h"
#include "test_content.h"
#include "test_files.h"

namespace orbilux::testing {

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<TempDir>();
    root_ = folder_->path();
    tmp_ = root_ / "tmp";
    std::filesystem::create_directories(tmp_);
    archive_ = std::make_unique<TestArchive>(root_);
  }

  void TearDown() override {
    archive_.reset();
    folder_.reset();
  }

  std::shared_ptr<HttpClient> make_client(std::chrono::milliseconds connect = std::chrono::seconds(5),
                                          std::chrono::milliseconds total = std::chrono::seconds(30)) {
    auto c = HttpClient::create(archive_->client_config(connect, total));
    if (!c.ok()) ADD_FAILURE() << c.error();
    return c.ok() ? c.value() : nullptr;
  }

  // Names in the temporary folder that start with "hubble-dl-".
  std::vector<std::string> temp_downloads() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("hubble-dl-", 0) == 0) names.push_back(n);
    }
    return names;
  }

  std::unique_ptr<TempDir> folder_;
  std::filesystem::path root_;
  std::filesystem::path tmp_;
  std::unique_ptr<TestArchive> archive_;
};

}  // namespace orbilux::testing
