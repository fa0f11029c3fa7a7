// 100,000 additions to the full-text index through CFullTextIndex, and the same additions made directly
// through CLucene, each followed by optimise and close; prints both times and their ratio.
#include "core/FullTextIndex.h"
#include "platform/WideText.h"

#include <CLucene.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Item {
    std::string id, title, description, content;
};

std::vector<Item> MakeItems(int count)
{
    // Two of the words hold multi-byte UTF-8 sequences, so the conversion to wide text in both
    // runs meets more than plain ASCII.
    static const char* words[] = {"coffee", "news", "weather", "podcast", "video", "music", "report",
                                  "review", "caf\xC3\xA9", "\xE6\x9D\xB1\xE4\xBA\xAC"};
    std::vector<Item> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Each text takes its word from another decimal digit of the number. Item 123 gets
        // "Episode 123 podcast" (123 % 10 = 3), a description about weather (12 % 10 = 2) and
        // content with news (1 % 10 = 1).
        items.push_back({"ITEM" + n, std::string("Episode ") + n + " " + words[i % 10],
                         std::string("A short description about ") + words[(i / 10) % 10],
                         std::string("Some content text with ") + words[(i / 100) % 10] + " number " + n});
    }
    return items;
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ThroughClass(const std::vector<Item>& items, const std::string& folder)
{
    const auto start = Clock::now();
    CFullTextIndex index;
    index.Open(folder);
    for (const auto& item : items) index.AddItem(item.id, item.title, item.description, item.content);
    // Close belongs inside the measured time, as the counterpart of optimize and close in Direct.
    index.Close();
    return Seconds(start);
}

double Direct(const std::vector<Item>& items, const std::string& folder)
{
    using namespace lucene::document;
    const auto start = Clock::now();
    std::filesystem::create_directories(folder);
    // The writer keeps a pointer to the analyzer, so the analyzer is declared outside the writer's
    // block and outlives it.
    lucene::analysis::standard::StandardAnalyzer analyzer;
    lucene::store::FSDirectory* dir = lucene::store::FSDirectory::getDirectory(folder.c_str());
    {
        // The first flag creates a new index; the second leaves the directory open when the writer
        // closes, so it is closed by hand below.
        lucene::index::IndexWriter writer(dir, &analyzer, true, false);
        const int keyField = static_cast<int>(Field::STORE_YES) | Field::INDEX_UNTOKENIZED;
        const int textField = static_cast<int>(Field::STORE_YES) | Field::INDEX_TOKENIZED;
        for (const auto& item : items) {
            const std::wstring id = Utf8ToWide(item.id);
            const std::wstring title = Utf8ToWide(item.title);
            const std::wstring all = Utf8ToWide(item.title + " " + item.description + " " + item.content);
            Document doc;
            // The document takes ownership of its fields and deletes them when it goes out of
            // scope at the end of the pass.
            doc.add(*_CLNEW Field(L"ItemID", id.c_str(), keyField));
            doc.add(*_CLNEW Field(L"Title", title.c_str(), textField));
            doc.add(*_CLNEW Field(L"ItemContent", all.c_str(), textField));
            writer.addDocument(&doc);
        }
        writer.optimize();
        writer.close();
    }
    dir->close();
    _CLDECDELETE(dir);
    return Seconds(start);
}

} // namespace

int main()
{
    constexpr int kCount = 100000;
    // mkdtemp writes the folder's name over the X characters, so this must be a writable array;
    // root points into it.
    char pattern[] = "/tmp/quillet-indexbench-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root) return 1;
    const auto items = MakeItems(kCount);

    // The items are made before either clock starts, and each run has its own folder, so neither
    // index holds the other's documents.
    const double direct = Direct(items, std::string(root) + "/direct");
    const double wrapped = ThroughClass(items, std::string(root) + "/class");
    std::printf("%d additions, optimise and close\n", kCount);
    std::printf("  directly through CLucene: %.3f s\n", direct);
    std::printf("  through CFullTextIndex:   %.3f s\n", wrapped);
    // A ratio of 1.2 means that the class took 20% longer than the direct calls.
    std::printf("  ratio class/direct:       %.3f\n", wrapped / direct);
    std::filesystem::remove_all(root);
    return 0;
}
