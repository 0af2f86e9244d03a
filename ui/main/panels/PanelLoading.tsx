// The line a view shows until its panel has something to draw.
export function PanelLoading({ text }: { text: string }) {
  return (
    <p className="empty" data-panel-loading="">
      {text}
    </p>
  );
}
