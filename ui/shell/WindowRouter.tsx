import logoUrl from "../main/assets/vumo-voice-logo.png";

// Picks the page's component from the URL fragment.
export function WindowRouter() {
  const fragment = window.location.hash.replace(/^#/, "");
  return (
    <div data-window={fragment || "main"}>
      <img src={logoUrl} alt="VUMO Razuv" width={316} height={32} />
    </div>
  );
}
