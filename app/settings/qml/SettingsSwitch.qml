import Nolu

// The settings' switch: the shared plain-shape switch.
PlainSwitch {}
