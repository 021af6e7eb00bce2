import { start } from "./harness.js";
import { checks } from "./checks.js";

start (checks);
