#pragma once

namespace kesoru {

class RouteTable;

// Puts the hospital registry screens (patients, staff, services, rooms and beds) on their
// routes; the other hospital routes keep their placeholder until their screens exist.
void registerHopitalRoutes(RouteTable& routes);

} // namespace kesoru
