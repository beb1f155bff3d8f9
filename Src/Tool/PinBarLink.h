#pragma once
// What the main bar asks of the pin whose annotations it edits; the pin implements it.
class AnnotHost;

class PinBarLink {
public:
    virtual AnnotHost* barAnnotHost() = 0;
    // Ends the editing: keep keeps the edits, otherwise they are dropped.
    virtual void endEdit(bool keep) = 0;
    virtual void saveAs() = 0;
    virtual bool barBorderShown() const = 0;
    virtual void toggleBarBorder() = 0;

protected:
    ~PinBarLink() = default;
};
