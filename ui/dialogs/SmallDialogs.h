// What the clean-up, copy-files and "Blog This!" dialogs decide, without windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CLibraryItem;

// The clean-up dialog's boxes and its three answers.
struct CleanupChoice {
    bool deleteReadItems = false;   // "Delete all read items"
    bool deleteViewedMedia = false; // "Delete all viewed media files"
    bool olderThan = true;          // "Delete items older than"
    std::string days = "15";        // ... "days"

    // The day count when "Delete items older than" is ticked (0 when its box holds no number), else
    // 0: no age limit.
    int MaxAgeDays() const;
};

// The name a library file is copied under: "<channel title> - <item title>" cleaned for a file name
// (dots dropped) followed by the extension of the file's own name in lower case. Empty when no
// usable name is left.
std::string MakeCopyFileName(const std::string& feedTitle, const std::string& itemTitle, const std::string& filePath);
std::string MakeCopyFileName(const CLibraryItem& item);

// One row of the copy-files list: the name shown (and copied to) and the file copied.
struct CopyFileRow {
    std::string name;
    std::string source;
};

// Copies each row's file into `folder` under its name, never replacing a file there. A folder that
// does not exist is made first; one that cannot be made is told to `report` ("Cannot create the
// folder [<folder>]: <reason>.") and nothing is copied. A copy that fails is told to `report` as
// "Unable to copy file [<source>] to [<target>]: <reason>." and the next row goes on. Returns how
// many files were copied.
int CopyFilesToFolder(const std::string& folder, const std::vector<CopyFileRow>& rows,
                      const std::function<void(const std::string&)>& report);

// What the "Blog This!" dialog first holds for a channel item: its title the item's title, and its
// content a link to the item's page whose text is the item's title (the link when the title is empty),
// both escaped for HTML; no content when the item's link is no http or https address. Every address
// in the draft (the link, and any address in the title or inside the link) is without its user name
// and password: what the draft holds may be posted as it stands.
struct SBlogThisDraft {
    std::string title;
    std::string content;
};
SBlogThisDraft MakeBlogThisDraft(const std::string& itemTitle, const std::string& itemLink);
