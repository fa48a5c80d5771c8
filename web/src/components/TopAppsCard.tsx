// TOP APPS: the six most-used applications of a period.
import type { TopApp } from '../logic/charts';
import type { Attempt } from '../logic/figures';
import { formatDuration } from '../logic/time';
import { categoryText } from '../logic/contrast';
import { anchorAbove, InfoIcon, tipTriggers, type TooltipApi } from './tooltip';

export function TopAppsCard({ ranking, api }: { ranking: Attempt<TopApp[]>; api: TooltipApi }) {
  const apps = ranking.ok ? ranking.value : null;
  return (
    <div className="card top-apps-card">
      <h2>
        TOP APPS
        <InfoIcon api={api} text="Your most-used applications ranked by active time. Hover to see window titles" />
      </h2>
      {apps === null ? (
        <div className="empty-state">Error loading apps</div>
      ) : (
        <div className="top-apps-grid-compact">
          {apps.map((app) => (
            <div
              className="top-app-item"
              key={app.app}
              role="group"
              aria-label={`${app.app || 'Unknown app'}, ${formatDuration(app.seconds)}`}
              aria-describedby="page-tooltip"
              {...tipTriggers(
                (e) =>
                api.setTooltip({
                  visible: true,
                  ...anchorAbove(e.currentTarget),
                  type: 'top-app',
                  category: app.app,
                  color: app.color,
                  duration: `${formatDuration(app.seconds)} (${app.share}%)`,
                  titles: app.titles.slice(0, 5),
                }),
                api.hideTooltip,
              )}
            >
              <div className="top-app-header">
                <span className="top-app-name" style={{ color: categoryText(app.color) }}>
                  {app.app}
                </span>
                <span className="top-app-time">{formatDuration(app.seconds)}</span>
              </div>
              <div className="top-app-bar-container">
                <div className="top-app-bar" style={{ width: `${app.width}%`, background: app.color, opacity: 0.3 }} />
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
