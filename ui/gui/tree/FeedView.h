// What a view that shows channels tells the others: the channel it shows.
#pragma once

class CFeed;

class CFeedView {
public:
    virtual ~CFeedView() = default;
    // The channel the view shows (the channel manager's), or null.
    virtual CFeed* GetSelectedFeed() const = 0;
};
