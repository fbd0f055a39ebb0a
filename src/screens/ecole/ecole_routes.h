#pragma once

namespace kesoru {

class RouteTable;

// Puts the school set-up screens (years, sections and options, classes, pupils, enrolments,
// parents, teachers, subjects), the fees and the collection (desk, history, cash report) on their
// routes.
void registerEcoleRoutes(RouteTable& routes);

} // namespace kesoru
