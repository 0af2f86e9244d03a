// Shared set-up of the web UI's unit tests.
export {};
