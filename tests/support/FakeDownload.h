// A download that never transfers anything, for tests of the lists' rules: its state, type, length,
// bytes done, rate and file names are whatever the test sets.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "transfers/Download.h"

namespace quillet::test {

class FakeDownload : public CDownload {
public:
    // An empty `type` leaves the content type unset.
    explicit FakeDownload(int state, std::string url = "http://127.0.0.1/f.mp4", const std::string& type = {})
        : CDownload(nullptr, std::move(url))
    {
        SetState(state);
        if (!type.empty())
            SetContentType(type);
    }
    void RunDownload() override {}
    void GetFileNames(std::vector<std::string>& names) override
    {
        ++fileListReads;
        names.insert(names.end(), files.begin(), files.end());
    }
    void GetFilePaths(std::vector<std::string>&) override {}
    std::string GetContentID() override { return GetURL(); }
    void UpdateStatus() override {}
    int64_t GetContentLength() const override { return length; }
    int64_t GetBytesDone() const override { return done; }
    float GetDownloadRate() const override { return rate; }
    float GetUploadRate() const override { return 0; }
    int GetState() override { return GetStateValue(); }
    bool HasFileInfo() override { return true; }
    void Cancel() override {}
    void Suspend() override {}

    int64_t length = -1, done = 0;
    float rate = 0;
    std::vector<std::string> files;
    int fileListReads = 0; // how often the file names were asked for
};

} // namespace quillet::test
