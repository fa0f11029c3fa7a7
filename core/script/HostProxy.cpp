/*
 * Fills the base class's member table with lambdas that forward script reads, writes and calls to
 * the document, and turns event numbers into handler names. The lambdas look at m_application when
 * they run, not when they are registered, so the document can be set or replaced after
 * construction. Only null is checked: a document that goes away first has to be cleared with
 * SetDocument(nullptr).
 */
#include "core/script/HostProxy.h"

namespace {

// A script may pass fewer arguments than a member takes; a missing one reads as "", the same as
// nil.
std::string Arg(const std::vector<ScriptValue>& args, size_t index)
{
    return index < args.size() ? ScriptValueText(args[index]) : std::string();
}

} // namespace

std::string ScriptEventName(int event)
{
    static const char* const kNames[] = {"OnAppStart",         "OnAppExit",          "OnAppInitialized",
                                         "OnTransferComplete", "OnFeedItemSelected", "OnMediaItemPlay"};
    // Numbers start at 1 and the table at 0: event 4 reads kNames[3], "OnTransferComplete", while
    // 0 and 7 give an empty name.
    if (event < 1 || event > static_cast<int>(std::size(kNames)))
        return {};
    return kNames[event - 1];
}

// The order of the Add calls fixes the members' numbers, so a new member belongs at the end.
CHost_Proxy::CHost_Proxy()
{
    // A callable that ignores the value, because calling an empty std::function would throw.
    const auto none = [](const ScriptValue&) {};
    AddProperty("IsFirstTimeRunning", [this] { return ScriptValue(m_application && m_application->IsFirstRunOrUpgrade()); },
                none);
    AddProperty(
        "SelectedFeed",
        [this] { return ScriptValue(m_application ? m_application->GetSelectedFeedURL() : std::string()); },
        [this](const ScriptValue& url) {
            if (m_application)
                m_application->SelectFeed(ScriptValueText(url));
        });
    AddProperty("SelectedFeedItem", [] { return ScriptValue(std::string()); }, none);
    AddProperty("SelectedFeedItemEnclosure", [] { return ScriptValue(std::string()); }, none);
    AddProperty("SelectedMediaFileName",
                [this] { return ScriptValue(m_application ? m_application->GetPlayingFileName() : std::string()); },
                none);

    AddMethod("CreateActiveX", [this](const std::vector<ScriptValue>& args) { return CreateObject(Arg(args, 0)); });
    AddMethod("ShowDialog", [this](const std::vector<ScriptValue>& args) {
        if (m_application)
            m_application->ShowDialog(Arg(args, 0));
        return ScriptValue();
    });
    AddMethod("AddFeed", [](const std::vector<ScriptValue>&) { return ScriptValue(); });
    AddMethod("RemoveFeed", [](const std::vector<ScriptValue>&) { return ScriptValue(); });
    // Builds one handler per mode; the returned lambda copies the mode, so it stays valid after
    // the constructor ends.
    const auto refresh = [this](int mode) {
        return [this, mode](const std::vector<ScriptValue>& args) {
            if (m_application)
                m_application->RefreshFeed(Arg(args, 0), mode);
            return ScriptValue();
        };
    };
    const auto refreshAll = [this](int mode) {
        return [this, mode](const std::vector<ScriptValue>&) {
            if (m_application)
                m_application->RefreshAllFeeds(mode);
            return ScriptValue();
        };
    };
    AddMethod("RefreshFeed", refresh(1));
    AddMethod("RefreshAllFeeds", refreshAll(1));
    AddMethod("DownloadFeedItems", refresh(3));
    AddMethod("DownloadAllFeedItems", refreshAll(3));
    AddMethod("PlayFeedItemMedia", [this](const std::vector<ScriptValue>& args) {
        if (m_application)
            m_application->PlayFeedItemMedia(Arg(args, 0), Arg(args, 1));
        return ScriptValue();
    });
}

bool CHost_Proxy::FireEvent(int event, const std::vector<std::string>& args)
{
    const std::string name = ScriptEventName(event);
    // An unknown number stops here, before a handler named just "Quillet_" could be looked up.
    return !name.empty() && CActiveScriptHost::FireEvent(name, args);
}
