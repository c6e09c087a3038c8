// VehicleControl: the driving part of a man (least form until the car model is built).
#pragma once

class MAN;

class VehicleControl {
public:
  // The man drives.
  bool isDriving() const { return driving_; }
  // Set by the first entry and never cleared: from then on the man moves only through the wheel step.
  bool isCar() const { return carFlag_; }

  void enterVehicle(MAN *man);
  void exitVehicle(MAN *man);
  // The man's per-frame wheel step once it has become a car.
  void controlWheels(MAN *man);

protected:
  bool carFlag_ = false;
  bool driving_ = false;
};
