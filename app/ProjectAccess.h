#pragma once

class AreaSource;
class Element;

// What the WorkContext needs of the open project. The project (a layer above)
// implements it; the WorkContext cannot include the project's header.
class ProjectAccess
{
public:
    virtual ~ProjectAccess() = default;

    // The item with that id in the project's primitive hash, or null.
    virtual Element *elementById(int id) const = 0;
    // Returns the project's element-id counter and increments it.
    virtual int takeNextElementId() = 0;
    // True when at least one slice is selected (or is the current element).
    virtual bool hasSelectedSlices() const = 0;
    // Gives every selected slice the source (null: the default source) and
    // lets the sources factory announce that attachments changed.
    virtual void setSourceOfSelectedSlices(AreaSource *source) = 0;
};
