// Shared set-up of the web UI's unit tests.
import { configure } from "@testing-library/react";

// The tests wait for what the page shows, not for a time: the bound only ends a wait that would
// otherwise last for ever. On a busy machine (other builds and test runs beside this one) a page
// that parses a large answer can take several seconds to draw, so the bound is generous.
configure({ asyncUtilTimeout: 20_000 });
