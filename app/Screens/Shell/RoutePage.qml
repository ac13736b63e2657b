import QtQuick
import Vezl.UI

// The page of one route of the path: the film or series page for the two detail routes (their
// screens arrive with the detail issue; until then their title only), an empty page for any
// other route.
PlaceholderPage {
    property string kind
    objectName: "route_" + kind
    title: kind === "movieDetail" ? "صفحة الفيلم" : kind === "seriesDetail" ? "صفحة المسلسل" : ""
}
