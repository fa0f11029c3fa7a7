// Transitional: the session without its BitTorrent engine. The engine (libtorrent) is attached in
// this file by the BitTorrent code; until then the session holds nothing and has nothing to process.
#include "transfers/BitTorrentSession.h"

CBitTorrentSession::CBitTorrentSession() = default;
CBitTorrentSession::~CBitTorrentSession() = default;

void CBitTorrentSession::Start(const CQLTSettings&) {}

void CBitTorrentSession::ProcessAlerts() {}

void CBitTorrentSession::Stop() {}
