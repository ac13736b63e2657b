import QtQuick
import Vezl.UI

// The root page of a section. The sections' own screens arrive with their issues; until then
// each shows its title only.
PlaceholderPage {
    property string section
    property var sections: []
    objectName: "section_" + section
    title: {
        for (let i = 0; i < sections.length; ++i) {
            if (sections[i].key === section)
                return sections[i].title
        }
        return ""
    }
}
