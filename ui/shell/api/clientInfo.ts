// The Client-Info header value comes from the page's runtime information.
export { getClientInfo } from "../runtimeInfo";
