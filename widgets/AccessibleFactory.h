#pragma once

namespace widgets {

// The application's own accessible interfaces, where Qt's are wrong for it or cannot know it:
// - a plain widget (AccessibleRowView): the view of a list's row reads out its row, and a top-level window
//   is a window, where Qt would make it a filler;
// - a tree view whose rows are widgets of their own (AccessibleRowList): every row is an element of it;
// - a table (AccessibleTable): the action of a cell with a check box checks it instead of selecting it;
// - a check box: its action is a click, where Qt's only toggles the box without the click that settings
//   listen for;
// - a tool button that opens its menu at once: its action opens the menu, as a click does (Qt's does
//   nothing for such a button).
class AccessibleFactory
{
public:
    // Installs the factory once. Qt asks the factory installed last first, and installs its own with the
    // application object: before that object exists, this does nothing.
    static void install();
};

} // namespace widgets
