// The player's events in the started program: what a media event posted to the main window becomes
// for the views, in order, with and without playing the next item when one ends.
#include <ostream>

#include <gtest/gtest.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/RunningProgram.h"
#include "transfers/MediaFileInfo.h"

using namespace quillet::test;

namespace {

// Records every hint with its object; a position hint with the values it carries.
class MediaHintView : public CQLTView {
public:
    struct Hint {
        unsigned number;
        void* object;
        int64_t current = 0, total = 0;
        bool operator==(const Hint&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Hint& h)
        {
            return out << "{" << h.number << ", " << h.object << ", " << h.current << ", " << h.total << "}";
        }
    };

    wxWindow* CreateViewWindow(wxWindow* parent) override { return new wxPanel(parent); }
    void OnUpdate(wxView*, wxObject* hint) override
    {
        auto* info = wxDynamicCast(hint, CDocumentHint);
        if (!info)
            return;
        Hint h{info->GetHint(), info->GetObject()};
        if (h.number == NOTIFY_MEDIA_POSITION) {
            h.current = info->GetObjectAs<CProgressInfo>()->current;
            h.total = info->GetObjectAs<CProgressInfo>()->total;
            h.object = nullptr; // a temporary
        }
        hints.push_back(h);
    }

    std::vector<Hint> hints;
};

void* Object(intptr_t value) { return reinterpret_cast<void*>(value); }

} // namespace

TEST(QLTDocMedia, MediaEventsBecomeHintsInOrder)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    auto* view = new MediaHintView;
    ASSERT_TRUE(CQLTView::Attach(view, program.Doc(), program.Frame()->GetPaneHost(PANE_ID_CHANNELS)));
    ASSERT_TRUE(program.Finish());

    int item = 0; // stands for the item or back end a media event names
    const intptr_t p = reinterpret_cast<intptr_t>(&item);
    using H = MediaHintView::Hint;
    struct Case {
        const char* what;
        int autoplay;
        unsigned code;
        intptr_t parameter;
        std::vector<H> hints;
    } cases[] = {
        {"ended", 0, NOTIFY_MEDIA_ENDED, p, {{NOTIFY_MEDIA_ENDED, &item}}},
        {"ended, next plays", 1, NOTIFY_MEDIA_ENDED, p, {{NOTIFY_MEDIA_ENDED, &item}, {HINT_PLAY_NEXT_ITEM, &item}}},
        {"position", 1, NOTIFY_MEDIA_POSITION, 83250, {{NOTIFY_MEDIA_POSITION, nullptr, 83250, -1}}},
        {"negative position", 0, NOTIFY_MEDIA_POSITION, -5, {{NOTIFY_MEDIA_POSITION, nullptr, -5, -1}}},
        {"low 32 bits only", 0, NOTIFY_MEDIA_POSITION, static_cast<intptr_t>(0x100000007LL),
         {{NOTIFY_MEDIA_POSITION, nullptr, 7, -1}}},
        {"sign of the low 32 bits", 0, NOTIFY_MEDIA_POSITION, static_cast<intptr_t>(0xFFFFFFFFLL),
         {{NOTIFY_MEDIA_POSITION, nullptr, -1, -1}}},
        {"size", 1, NOTIFY_MEDIA_SIZE, p, {{NOTIFY_MEDIA_SIZE, &item}}},
        {"duration", 1, NOTIFY_MEDIA_DURATION, 64000, {{NOTIFY_MEDIA_DURATION, Object(64000)}}},
        {"ready: nothing", 1, 10525, p, {}},
        {"state: nothing", 1, 10526, p, {}},
        {"not a media code", 1, NOTIFY_DOWNLOAD_COMPLETE, p, {}},
    };
    int marker = 0; // a size event naming it ends each case
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetQLTApp()->GetSettings().SetInt("AutoplayNextMediaItem", c.autoplay);
        view->hints.clear();
        ASSERT_TRUE(PostToMainWindow(WM_QLT_MEDIA_EVENT, c.code, c.parameter));
        ASSERT_TRUE(PostToMainWindow(WM_QLT_MEDIA_EVENT, NOTIFY_MEDIA_SIZE, reinterpret_cast<intptr_t>(&marker)));
        ASSERT_TRUE(PumpUntil([&] { return !view->hints.empty() && view->hints.back().object == &marker; }));
        view->hints.pop_back();
        EXPECT_EQ(view->hints, c.hints);
    }
}
