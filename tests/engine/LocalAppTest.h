// An open app of user "u1" named "disk" on a fresh folder, without the service: its local root
// ("root" below the test's folder), its data folder, databases and snapshot. The base of the tests
// of the scanner, the hash cache, the comparison and the sync tasks.
#pragma once

#include <gtest/gtest.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "App/CAppNode.h"
#include "FileSystem/file.h"
#include "TempDir.h"

class LocalAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir / "root";
        SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr };
        app.reset(new CAppNode("u1", "disk", dir / "data", attribute));
    }

    // Writes data to path (full) with the modification time mtime (now when 0).
    static bool writeFile(const std::string &path, const std::string &data, time_t mtime = 0)
    {
        {
            std::ofstream out(path, std::ios::binary);
            out << data;
            if (!out)
                return false;
        }
        if (mtime == 0)
            return true;
        const utimbuf times { mtime, mtime };
        return utime(path.c_str(), &times) == 0;
    }
    static std::string readFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The content digest (fh) of data, as raw bytes.
    static std::string fhOf(const std::string &data)
    {
        RegFileMeta meta;
        generateBufferHash(reinterpret_cast<const unsigned char *>(data.data()), int64_t(data.size()), meta);
        return std::string(reinterpret_cast<const char *>(meta.fh), kHashSize);
    }

    TempDir dir;
    std::string root;
    std::unique_ptr<CAppNode> app;
};
